/*
 * Gives objects their run-time class name, refuses assignments by default and keeps the component
 * ownership tree. FOwner, the owner's FComponents and the QObject parent change together in
 * InsertComponent and RemoveComponent, while FreeNotification records an interest on both sides.
 * The component destructor uses both relations: it notifies, frees what it owns and then leaves
 * its owner.
 */
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include <QMetaObject>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {
String demangledName(const std::type_info& ti)
{
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(ti.name(), nullptr, nullptr, &status), std::free);
    String s = status == 0 && name ? String::fromUtf8(name.get()) : String::fromLatin1(ti.name());
    int colon = s.lastIndexOf(QLatin1String("::"));
    return colon >= 0 ? s.mid(colon + 2) : s;
}
}  // namespace

String TObject::ClassName() const { return demangledName(typeid(*this)); }

void TPersistent::Assign(TPersistent* Source)
{
    if (Source) {
        // The source gets the first say: it knows its own state and can copy it into a target
        // class that knows nothing of it.
        Source->AssignTo(this);
        return;
    }
    AssignTo(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest)
{
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                            .arg(ClassName(), Dest ? Dest->ClassName() : QStringLiteral("nil")));
}

TComponent::TComponent(TComponent* AOwner) : TPersistent(nullptr)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    Include(csDestroying);
    if (OnDestroy)
        OnDestroy(this);
    // Tell everyone who asked that we are going away.
    const auto notifies = FFreeNotifies;
    // The list is emptied and a copy walked, so a Notification handler that changes FFreeNotifies
    // cannot disturb the loop.
    FFreeNotifies.clear();
    for (TComponent* c : notifies) {
        c->FFreeNotifies.removeAll(this);
        c->Notification(this, TOperation::opRemove);
    }
    // Owned components die with their owner, last created first.
    while (!FComponents.isEmpty()) {
        TComponent* c = FComponents.takeLast();
        // With FOwner cleared, the child's destructor does not call back into RemoveComponent of
        // this half-destroyed owner.
        c->FOwner = nullptr;
        delete c;
    }
    if (FOwner)
        FOwner->RemoveComponent(this);
}

int TComponent::ComponentIndex() const { return FOwner ? FOwner->FComponents.indexOf(const_cast<TComponent*>(this)) : -1; }

TComponent* TComponent::FindComponent(const String& AName) const
{
    if (AName.isEmpty())
        return nullptr;
    for (TComponent* c : FComponents)
        if (c->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->FOwner == this)
        return;
    if (AComponent->FOwner)
        AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.append(AComponent);
    AComponent->FOwner = this;
    AComponent->setParent(this);
    Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->FOwner != this)
        return;
    // Sent before unlinking, so a handler still finds the component in the list; the insert notice
    // comes after linking for the same reason.
    Notification(AComponent, TOperation::opRemove);
    FComponents.removeAll(AComponent);
    AComponent->FOwner = nullptr;
    AComponent->setParent(nullptr);
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this)
        return;
    if (!FFreeNotifies.contains(AComponent))
        FFreeNotifies.append(AComponent);
    // Registered both ways: whichever of the two dies first removes itself from the other's list,
    // leaving no dangling pointer.
    if (!AComponent->FFreeNotifies.contains(this))
        AComponent->FFreeNotifies.append(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent)
        return;
    FFreeNotifies.removeAll(AComponent);
    AComponent->FFreeNotifies.removeAll(this);
}

void TComponent::Loaded() { Exclude(csLoading); }

void TComponent::LoadedTree()
{
    Include(csLoading);
    for (TComponent* c : FComponents)
        c->Include(csLoading);
    // Children finish before their owner's Loaded runs. An override of Loaded must call the base,
    // which is what clears csLoading.
    for (TComponent* c : FComponents)
        c->LoadedTree();
    Loaded();
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == TOperation::opRemove)
        FFreeNotifies.removeAll(AComponent);
}
