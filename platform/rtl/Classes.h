#pragma once
// TObject / TPersistent / TComponent: the class library's ownership model over QObject.
// The owner is the QObject parent (it frees what it owns), Name is the object name, published
// properties are Q_PROPERTYs so form translation can read and write them by name.
#include "platform/rtl/Types.h"
#include <QObject>
#include <QList>

class TObject {
public:
    virtual ~TObject() = default;
    // Exact dynamic class name as the class library reports it ("TspSkinData": no namespace, no
    // pointer), also for classes without Q_OBJECT.
    virtual String ClassName() const;
};

class TPersistent : public QObject, public TObject {
    Q_OBJECT
public:
    explicit TPersistent(QObject* parent = nullptr) : QObject(parent) {}
    // Copies the state of Source; the default raises EConvertError ("Cannot assign a X to a Y").
    virtual void Assign(TPersistent* Source);

protected:
    virtual void AssignTo(TPersistent* Dest);
};

enum class TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
    csLoading = 1u << 0,
    csReading = 1u << 1,
    csWriting = 1u << 2,
    csDestroying = 1u << 3,
    csDesigning = 1u << 4,
    csAncestor = 1u << 5,
    csUpdating = 1u << 6,
    csFixups = 1u << 7,
};
using TComponentState = unsigned;

class TComponent : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    String Name() const { return objectName(); }
    void SetName(const String& value) { setObjectName(value); }

    int ComponentCount() const { return FComponents.size(); }
    TComponent* Components(int index) const { return FComponents.at(index); }
    int ComponentIndex() const;
    TComponent* FindComponent(const String& AName) const;

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponentState ComponentState() const { return FComponentState; }
    void SetComponentState(TComponentState s) { FComponentState = s; }
    void Include(TComponentStateFlag f) { FComponentState |= f; }
    void Exclude(TComponentStateFlag f) { FComponentState &= ~unsigned(f); }

    // Asks AComponent to call Notification(this, opRemove) on us when it is destroyed.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // Called once a component built in code is fully set up (forms call it on every owned component).
    virtual void Loaded();
    // Runs Loaded on this component and every component it owns, with csLoading set meanwhile.
    void LoadedTree();

    TNotifyEvent OnDestroy;  // not a class-library event; lets tests observe destruction

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    TComponent* FOwner = nullptr;
    QList<TComponent*> FComponents;
    QList<TComponent*> FFreeNotifies;
    TComponentState FComponentState = 0;
};

// Frees the object and sets the pointer to null.
template <class T>
void FreeAndNil(T*& p)
{
    T* tmp = p;
    p = nullptr;
    delete tmp;
}
