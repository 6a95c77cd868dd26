// The form controller's side of the frame objects: building them from the skin, the operations
// on named objects, the morph and animation timers, the caption objects' activation, the
// main-menu items and their keyboard walk, and the release of an object whose menu closed.
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/spLayer.h"
#include "platform/gui/Menus.h"

namespace {
// Period of both timers. AnimateTimerTick adds a literal 25 to a caption's FIncTime on each tick,
// so the two numbers have to change together or AnimateInterval loses its unit.
constexpr Cardinal kObjectTick = 25;

bool usableSkin(const TspSkinData* SD) { return SD && !SD->Empty && SD->FPicture && !SD->FPicture->Empty(); }

// The caller owns the returned object. The first cast that matches wins, so a record type derived
// from one tested here needs its own test above that one. A record that matches nothing gives
// nullptr, and CreateSkinObjects then adds no object for it.
TspActiveSkinObject* makeObject(TspSkinForm* F, TspDataSkinObject* d)
{
    // Subclass records before their bases; menu records make no frame object.
    if (dynamic_cast<TspDataSkinMainMenuBarButton*>(d) || dynamic_cast<TspDataSkinMainMenuItem*>(d)
        || dynamic_cast<TspDataSkinMenuItem*>(d))
        return nullptr;
    if (auto* r = dynamic_cast<TspDataSkinGauge*>(d)) return new TspSkinGaugeObject(F, r);
    if (auto* r = dynamic_cast<TspDataSkinStdButton*>(d)) return new TspSkinStdButtonObject(F, r);
    if (auto* r = dynamic_cast<TspDataSkinButton*>(d)) return new TspSkinButtonObject(F, r);
    if (auto* r = dynamic_cast<TspDataSkinCaption*>(d)) return new TspSkinCaptionObject(F, r);
    if (dynamic_cast<TspDataUserObject*>(d)) return new TspUserObject(F, d);
    if (dynamic_cast<TspDataSkinSwitch*>(d)) return new TspSkinSwitchObject(F, d);
    if (auto* r = dynamic_cast<TspDataSkinTrackBar*>(d)) return new TspSkinTrackBarObject(F, r);
    if (auto* r = dynamic_cast<TspDataSkinLabel*>(d)) return new TspSkinLabelObject(F, r);
    if (auto* r = dynamic_cast<TspDataSkinAnimate*>(d)) return new TspSkinAnimateObject(F, r);
    if (auto* r = dynamic_cast<TspDataSkinBitLabel*>(d)) return new TspSkinBitLabelObject(F, r);
    if (auto* r = dynamic_cast<TspDataSkinFrameRegulatorObject*>(d)) return new TspSkinFrameRegulatorObject(F, r);
    if (auto* r = dynamic_cast<TspDataSkinFrameGaugeObject*>(d)) return new TspSkinFrameGaugeObject(F, r);
    return nullptr;
}

// A main-menu item that the keyboard walk counts, and whether it is the highlighted one.
TspSkinMainMenuItem* walkItem(TspActiveSkinObject* o)
{
    auto* m = dynamic_cast<TspSkinMainMenuItem*>(o);
    // Disabled and hidden items come back as nullptr, so the arrow keys pass over them and their
    // accelerator letters find nothing.
    return m && m->Enabled && m->ItemVisible ? m : nullptr;
}

bool hasSubItems(TspSkinMainMenuItem* m) { return m->MenuItem && m->MenuItem->Count() > 0; }

// Highlights the next (Step 1) or previous (Step -1) item, wrapping at the ends; without a
// highlighted item the first or the last.
void walkMenuItems(const QList<TspActiveSkinObject*>& List, int Step)
{
    QList<TspSkinMainMenuItem*> items;
    for (TspActiveSkinObject* o : List)
        if (TspSkinMainMenuItem* m = walkItem(o))
            items.append(m);
    if (items.isEmpty())
        return;
    // FDown counts as well as Active, because OpenSelectedMenuItemObject clears Active before it
    // presses the item; the walk can then still start from an item whose menu is open.
    int h = -1;
    for (int i = 0; i < items.size() && h < 0; ++i)
        if (items[i]->Active || items[i]->FDown)
            h = i;
    if (h < 0) {
        (Step > 0 ? items.first() : items.last())->MouseEnter();
        return;
    }
    items[h]->MouseLeave();
    // Adding the size keeps the left side of % from going negative. With three items, a step back
    // from item 0 gives (0 - 1 + 3) % 3 = 2, and a step on from item 2 gives (2 + 1 + 3) % 3 = 0.
    items[(h + Step + items.size()) % items.size()]->MouseEnter();
}
}  // namespace

void TspSkinForm::CreateSkinObjects()
{
    // The old objects go before the skin is tested, so an unusable skin leaves the frame with no
    // objects rather than with those of the previous skin.
    ClearObjects();
    if (!usableSkin(FSD))
        return;
    for (TspDataSkinObject* d : FSD->ObjectList)
        if (TspActiveSkinObject* o = makeObject(this, d))
            ObjectList.append(o);
    UpdateButtonStates();
    UpdateMainMenu(false);
    // The frame is painted whole after a rebuild: the captions only take the text.
    if (TCustomForm* f = form())
        for (TspActiveSkinObject* o : ObjectList)
            if (auto* c = dynamic_cast<TspSkinCaptionObject*>(o); c && c->DefaultCaption)
                c->SimpleSetTextValue(f->Caption());
}

// The free notification moves from the old menu to the new one along with the pointer. A null menu
// is allowed: UpdateMainMenu then just removes the old items.
void TspSkinForm::SetMainMenu(TMainMenu* v)
{
    if (FMainMenu)
        FMainMenu->RemoveFreeNotification(this);
    FMainMenu = v;
    if (v)
        v->FreeNotification(this);
    if (usableSkin(FSD) && !(ComponentState() & csDesigning))
        UpdateMainMenu(true);
}

void TspSkinForm::UpdateMainMenu(bool ARedraw)
{
    // Runs from the end because takeAt shifts the later entries down; the positions still to be
    // visited stay valid.
    for (int i = ObjectList.size() - 1; i >= 0; --i)
        if (dynamic_cast<TspSkinMainMenuItem*>(ObjectList[i]))
            delete ObjectList.takeAt(i);
    // The list has just lost entries, so a remembered position could now mean another object or
    // none. All three start again from -1.
    ActiveObject = OldActiveObject = MouseCaptureObject = -1;
    // Every main-menu item on the frame is built from this one record. A skin without it, or with
    // another type of record under that name, gets no items.
    const int index = FSD ? FSD->GetIndex(QStringLiteral("MAINMENUITEM")) : -1;
    auto* rec = index >= 0 ? dynamic_cast<TspDataSkinMainMenuItem*>(FSD->ObjectList[index]) : nullptr;
    if (FMainMenu && rec && usableSkin(FSD))
        for (TMenuItem* item : FMainMenu->VisibleTopItems()) {
            if (!item->Visible())
                continue;
            auto* o = new TspSkinMainMenuItem(this, rec);
            o->IDName = item->Name();
            // The name and enabled state are copied at this moment, while MenuItem points at the
            // live item, whose caption and subitems are read when they are needed.
            o->Enabled = o->OldEnabled = item->Enabled();
            o->MenuItem = item;
            ObjectList.append(o);
        }
    TCustomForm* f = form();
    if (!ARedraw || !f || !f->HandleAllocated())
        return;
    // Items in the non-client area are out of reach of InvalidateRect, which covers the client
    // area only, so the frame is invalidated through RDW_FRAME, which works only together with
    // RDW_INVALIDATE. Otherwise the menu rectangle alone is enough.
    if (FSupportNCArea)
        RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    else
        InvalidateRect(f->Handle(), &NewMainMenuRect, true);
}

// ---- named objects ----

int TspSkinForm::GetIndex(const String& AIDName) const
{
    // With duplicate names the first object wins. UpdateMainMenu appends its items at the end, so
    // a skin object is found before a menu item of the same name.
    for (int i = 0; i < ObjectList.size(); ++i)
        if (ObjectList[i]->IDName == AIDName)
            return i;
    return -1;
}

// An unknown name and an object of another type both give nullptr. The setters below then do
// nothing, and the getters return 0, false or swsOff, which a caller can't tell from a real value.
template <class T> T* TspSkinForm::namedObject(const String& AIDName) const
{
    const int i = GetIndex(AIDName);
    return i < 0 ? nullptr : dynamic_cast<T*>(ObjectList[i]);
}

void TspSkinForm::UserObjectDraw(const String& AIDName)
{
    TspUserObject* o = namedObject<TspUserObject>(AIDName);
    TCustomForm* f = form();
    if (!o || !f || !f->HandleAllocated())
        return;
    DrawSkinObject(o);
}

void TspSkinForm::AnimateStart(const String& AIDName)
{
    if (auto* o = namedObject<TspSkinAnimateObject>(AIDName))
        o->Start();
}

void TspSkinForm::AnimateStop(const String& AIDName)
{
    if (auto* o = namedObject<TspSkinAnimateObject>(AIDName))
        o->Stop();
}

int TspSkinForm::TrackBarGetValue(const String& AIDName) const
{
    auto* o = namedObject<TspSkinTrackBarObject>(AIDName);
    return o ? o->FValue : 0;
}

void TspSkinForm::TrackBarSetValue(const String& AIDName, int AValue)
{
    // While the skin data is changing, the value goes in through the simple setter. The gauges,
    // regulator, switch and caption choose in the same way; the two label setters pass the flag on
    // as an argument instead.
    if (auto* o = namedObject<TspSkinTrackBarObject>(AIDName))
        FInChangeSkinData ? o->SimplySetValue(AValue) : o->SetValue(AValue);
}

void TspSkinForm::BitLabelSetText(const String& AIDName, const String& AValue)
{
    if (auto* o = namedObject<TspSkinBitLabelObject>(AIDName))
        o->SetTextValue(AValue, !FInChangeSkinData);
}

void TspSkinForm::GaugeSetValue(const String& AIDName, int AValue)
{
    if (auto* o = namedObject<TspSkinGaugeObject>(AIDName))
        FInChangeSkinData ? o->SimplySetValue(AValue) : o->SetValue(AValue);
}

void TspSkinForm::FrameGaugeSetValue(const String& AIDName, int AValue)
{
    if (auto* o = namedObject<TspSkinFrameGaugeObject>(AIDName))
        FInChangeSkinData ? o->SimplySetValue(AValue) : o->SetValue(AValue);
}

void TspSkinForm::LabelSetText(const String& AIDName, const String& ATextValue)
{
    if (auto* o = namedObject<TspSkinLabelObject>(AIDName))
        o->SetTextValue(ATextValue, !FInChangeSkinData);
}

int TspSkinForm::FrameRegulatorGetValue(const String& AIDName) const
{
    auto* o = namedObject<TspSkinFrameRegulatorObject>(AIDName);
    return o ? o->FValue : 0;
}

void TspSkinForm::FrameRegulatorSetValue(const String& AIDName, int AValue)
{
    if (auto* o = namedObject<TspSkinFrameRegulatorObject>(AIDName))
        FInChangeSkinData ? o->SimplySetValue(AValue) : o->SetValue(AValue);
}

TSwitchState TspSkinForm::SwitchGetState(const String& AIDName) const
{
    auto* o = namedObject<TspSkinSwitchObject>(AIDName);
    return o ? o->FState : swsOff;
}

void TspSkinForm::SwitchSetState(const String& AIDName, TSwitchState Value)
{
    if (auto* o = namedObject<TspSkinSwitchObject>(AIDName))
        FInChangeSkinData ? o->SimpleSetState(Value) : o->SetState(Value);
}

void TspSkinForm::CaptionSetText(const String& AIDName, const String& AText)
{
    if (auto* o = namedObject<TspSkinCaptionObject>(AIDName))
        FInChangeSkinData ? o->SimpleSetTextValue(AText) : o->SetTextValue(AText);
}

bool TspSkinForm::ButtonGetDown(const String& AIDName) const
{
    auto* o = namedObject<TspSkinButtonObject>(AIDName);
    return o && o->FDown;
}

void TspSkinForm::ButtonSetDown(const String& AIDName, bool ADown)
{
    if (auto* o = namedObject<TspSkinButtonObject>(AIDName))
        o->SetDown(ADown);
}

void TspSkinForm::DoTrackBarChangeValue(const String& IDName, int Value)
{
    if (OnTrackBarChangeValueEvent)
        OnTrackBarChangeValueEvent(IDName, Value);
}

void TspSkinForm::DoFrameRegulatorChangeValue(const String& IDName, int Value)
{
    if (OnFrameRegulatorChangeValueEvent)
        OnFrameRegulatorChangeValueEvent(IDName, Value);
}

// The event is optional, as are the two above. It receives the object's name, the same key that
// SwitchGetState and SwitchSetState take.
void TspSkinForm::DoSwitchChangeState(const String& IDName, TSwitchState State)
{
    if (OnSwitchChangeStateEvent)
        OnSwitchChangeStateEvent(IDName, State);
}

// ---- captions ----

void TspSkinForm::UpdateCaptionObjects()
{
    TCustomForm* f = form();
    if (!f)
        return;
    // Captions without DefaultCaption are left alone, so text given to them through CaptionSetText
    // survives a change of the form's caption.
    for (TspActiveSkinObject* o : ObjectList)
        if (auto* c = dynamic_cast<TspSkinCaptionObject*>(o); c && c->DefaultCaption) {
            if (FInChangeSkinData)
                c->SimpleSetTextValue(f->Caption());
            else
                c->SetTextValue(f->Caption());
        }
}

void TspSkinForm::UpdateCaptionsActive(bool AUpdate)
{
    const bool A = GetFormActive();
    for (TspActiveSkinObject* o : ObjectList) {
        auto* c = dynamic_cast<TspSkinCaptionObject*>(o);
        if (!c)
            continue;
        // Only captions that belong to the current roll-up state are switched and redrawn here. In
        // the other case Active stays as it was, and a morphing caption is put straight at its end
        // value, 1.0 for an active form and 0.0 for an inactive one.
        if (AUpdate && ObjectMatchesRollUpState(c->RollUp)) {
            c->Active = A;
            if (c->EnableAnimation()) {
                c->FIncTime = 25;
                // Activation counts up from frame 1. Deactivation counts down from FrameCount when
                // the caption has an inactive animation, else it lands on 0 at once and the timer
                // has no frames to step through.
                c->CurrentFrame = A ? 1 : c->InActiveAnimation ? c->FrameCount : 0;
                StartAnimateTimer();
            }
            if (!FSupportNCArea || !FrameRectEmpty(c->ActiveSkinRect))
                c->ReDraw();
        } else if (c->Morphing) {
            c->SetMorphKf(A ? 1.0 : 0.0);
        }
    }
    // The event is raised on each call, whatever AUpdate says, and after the captions have been
    // brought up to date.
    if (A && OnActivate)
        OnActivate(this);
    else if (!A && OnDeActivate)
        OnDeActivate(this);
}

// ---- timers ----

void TspSkinForm::StartMorphTimer()
{
    // A running timer is left as it is, so an object that starts to morph joins the current
    // rhythm. MorphTimerTick stops the timer itself.
    if (!FMorphTimer.Active())
        FMorphTimer.Start(kObjectTick, [this] { MorphTimerTick(); });
}

void TspSkinForm::StartAnimateTimer()
{
    if (!FAnimateTimer.Active())
        FAnimateTimer.Start(kObjectTick, [this] { AnimateTimerTick(); });
}

void TspSkinForm::MorphTimerTick()
{
    bool any = false;
    // The size is read again on each pass, so the index stays within the list even if DoMorphing
    // shortens it.
    for (int i = 0; i < ObjectList.size(); ++i) {
        TspActiveSkinObject* o = ObjectList[i];
        if (o->EnableMorphing() && o->CanMorphing()) {
            o->DoMorphing();
            any = true;
        }
    }
    if (!any)
        FMorphTimer.Stop();
}

void TspSkinForm::AnimateTimerTick()
{
    bool any = false;
    for (int i = 0; i < ObjectList.size(); ++i) {
        TspActiveSkinObject* o = ObjectList[i];
        if (auto* a = dynamic_cast<TspSkinAnimateObject*>(o)) {
            // A pressed animation that has its own down picture stands still and doesn't keep the
            // timer alive. That is why ReleaseMenuOpener starts the timer again.
            if (a->Active && (!a->FDown || FrameRectEmpty(a->DownSkinRect))) {
                a->ChangeFrame();
                any = true;
            }
        } else if (auto* c = dynamic_cast<TspSkinCaptionObject*>(o); c && c->EnableAnimation()) {
            // FIncTime restarts at 25, which already counts the tick that will change the frame.
            // With AnimateInterval 100 it goes 25, 50, 75, 100 in three ticks, and the fourth
            // changes the frame, 4 x 25 = 100 after the last change.
            if (c->FIncTime < c->AnimateInterval) {
                c->FIncTime += 25;
                any = true;
            } else if (c->Active && c->CurrentFrame <= c->FrameCount) {
                // The test allows one step past the end: with FrameCount 5 the last step is from 5
                // to 6. After that neither branch applies, and the caption no longer holds the
                // timer.
                ++c->CurrentFrame;
                DrawSkinObject(c);
                c->FIncTime = 25;
                any = true;
            } else if (!c->Active && c->CurrentFrame > 0) {
                --c->CurrentFrame;
                DrawSkinObject(c);
                c->FIncTime = 25;
                any = true;
            }
        }
    }
    if (!any)
        FAnimateTimer.Stop();
}

void TspSkinForm::StopObjectTimers()
{
    FMorphTimer.Stop();
    FAnimateTimer.Stop();
    // Reads the members directly, since LayerManager() and MenuLayerManager() would create a
    // manager just to hide it.
    for (TspLayerManager* m : {FLayerManager, FMenuLayerManager})
        if (m && m->IsVisible())
            m->Hide();
}

TspLayerManager* TspSkinForm::LayerManager()
{
    if (!FLayerManager)
        FLayerManager = new TspLayerManager(this);
    return FLayerManager;
}

TspLayerManager* TspSkinForm::MenuLayerManager()
{
    // Kept apart from the other manager so that ReleaseMenuOpener can hide the menu layers without
    // touching the rest.
    if (!FMenuLayerManager)
        FMenuLayerManager = new TspLayerManager(this);
    return FMenuLayerManager;
}

// ---- menus opened by objects ----

void TspSkinForm::ReleaseMenuOpener()
{
    if (FMenuLayerManager && FMenuLayerManager->IsVisible())
        FMenuLayerManager->Hide();
    // Called from SkinMenuClose. It releases the first opener it finds and stops there.
    for (TspActiveSkinObject* o : ObjectList) {
        if (auto* m = dynamic_cast<TspSkinMainMenuItem*>(o); m && m->FDown) {
            // The highlight goes together with the pressed state. When Esc closes the last level,
            // menuKeyDown instead calls MouseEnter after SetDown, so that the item stays
            // highlighted for the keyboard.
            m->Active = false;
            m->SetDown(false);
            return;
        }
        // The MenuItem test spares buttons without a menu, which may be down because of
        // ButtonSetDown.
        if (auto* b = dynamic_cast<TspSkinButtonObject*>(o); b && b->MenuItem && b->FDown) {
            b->SetDown(false);
            return;
        }
        if (auto* a = dynamic_cast<TspSkinAnimateObject*>(o); a && a->FMenuTracking) {
            // Sets the animation going again from its last frame with Increment off. FDown has to
            // be cleared too, or AnimateTimerTick would skip an animation that has a down picture.
            a->Active = true;
            a->FFrame = a->CountFrames;
            a->Increment = false;
            a->FDown = false;
            a->FMenuTracking = false;
            StartAnimateTimer();
            return;
        }
    }
}

// ---- keyboard walk over the main-menu items ----

bool TspSkinForm::ActivateMenuItemByAccel(int Key)
{
    // The bar's items when the keys are the bar's, else the frame's.
    if (barHasKeys())
        return FMainMenuBar->FindAccelItem(WPARAM(Key));
    for (TspActiveSkinObject* o : ObjectList) {
        TspSkinMainMenuItem* m = walkItem(o);
        if (!m || !m->MenuItem || !IsAccel(WPARAM(Key), m->MenuItem->Caption()))
            continue;
        m->MouseEnter();
        // With a menu already open, an item that has subitems gets only the MouseEnter. It is
        // pressed when no menu is open yet, or when it has no subitems and so stands for a
        // command.
        if (!FInMenu || !hasSubItems(m))
            m->MouseDown(0, 0, mbLeft);
        // Leaves the loop right after the press, because a command may rebuild ObjectList. The
        // result tells the caller that the key is used up.
        return true;
    }
    return false;
}

void TspSkinForm::SelectNextMenuItemObject() { walkMenuItems(ObjectList, 1); }

void TspSkinForm::SelectPrevMenuItemObject() { walkMenuItems(ObjectList, -1); }

bool TspSkinForm::OpenSelectedMenuItemObject()
{
    for (TspActiveSkinObject* o : ObjectList) {
        auto* m = dynamic_cast<TspSkinMainMenuItem*>(o);
        // Matches a pressed item without subitems, or a highlighted one while no menu is open. An
        // item whose menu is already showing matches neither, so the result is false and
        // menuKeyDown passes Return or Down to the popup window.
        if (m && ((m->FDown && !hasSubItems(m)) || (m->Active && !FInMenu))) {
            m->Active = false;
            m->MouseDown(0, 0, mbLeft);
            return true;
        }
    }
    return false;
}
