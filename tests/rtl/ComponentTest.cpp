/*
 * Checks the ownership and notification rules of the component base class. Small subclasses record
 * what the base calls on them: TProbe logs Loaded and removals, while TNote and TNoteSource act as
 * the two ends of an Assign. Most tests build a small owner tree, delete or move part of it, and
 * then look at the counts, the log or the recorded pointer.
 */
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include <gtest/gtest.h>
#include <QStringList>
#include <QVariant>

namespace {
class TProbe : public TComponent {
public:
    using TComponent::TComponent;
    QStringList* log = nullptr;
    void Loaded() override
    {
        // The state is read before the base call, so the entry shows the flags as they were when
        // Loaded was entered, for example "child:loading".
        if (log)
            log->append(Name() + (ComponentState() & csLoading ? ":loading" : ":idle"));
        TComponent::Loaded();
    }
    TComponent* removed = nullptr;

protected:
    void Notification(TComponent* c, TOperation op) override
    {
        // Only the address is kept. The component is being destroyed, so tests may compare this
        // pointer but must not follow it.
        if (op == TOperation::opRemove)
            removed = c;
        TComponent::Notification(c, op);
    }
};
}  // namespace

TEST(Component, OwnerFreesOwnedComponentsAndFindsThemByNameCaseInsensitively)
{
    QStringList destroyed;
    auto* owner = new TComponent(nullptr);
    auto* a = new TComponent(owner);
    a->SetName("btnOk");
    auto* b = new TComponent(a);
    b->SetName("inner");
    a->OnDestroy = [&](TObject*) { destroyed << "a"; };
    b->OnDestroy = [&](TObject*) { destroyed << "b"; };
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owner->FindComponent("BTNOK"), a);
    EXPECT_EQ(owner->FindComponent("inner"), nullptr);  // only direct children
    EXPECT_EQ(a->ComponentIndex(), 0);
    delete owner;
    // Deleting the root reaches b through a. The order shows that a's OnDestroy runs before the
    // components a owns are freed.
    EXPECT_EQ(destroyed, QStringList({"a", "b"}));
}

TEST(Component, FreeNotificationTellsTheWatcherAndForgetsIt)
{
    TProbe watcher;
    auto* watched = new TComponent(nullptr);
    watcher.FreeNotification(watched);
    delete watched;
    EXPECT_EQ(watcher.removed, watched);
}

TEST(Component, DeletingAnOwnedComponentRemovesItFromItsOwner)
{
    TComponent owner;
    auto* a = new TComponent(&owner);
    // The owner must drop its entry here, or its own destructor at the end of the test would free
    // the component a second time.
    delete a;
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(Component, LoadedTreeRunsLoadedOnEveryOwnedComponentWhileLoading)
{
    QStringList log;
    TProbe root;
    root.SetName("root");
    root.log = &log;
    auto* child = new TProbe(&root);
    child->SetName("child");
    child->log = &log;
    root.LoadedTree();
    // Owned components come before their owner, so a component's Loaded can rely on its children
    // having finished theirs. The loading flag is cleared only after the whole tree has run.
    EXPECT_EQ(log, QStringList({"child:loading", "root:loading"}));
    EXPECT_FALSE(root.ComponentState() & csLoading);
    EXPECT_FALSE(child->ComponentState() & csLoading);
}

TEST(Component, ClassNameHasNoNamespaceOrPointer)
{
    TProbe p;
    EXPECT_EQ(p.ClassName(), "TProbe");
    TObject o;
    EXPECT_EQ(o.ClassName(), "TObject");
}

TEST(Component, AssignWithoutSupportRaisesConvertError)
{
    TComponent a, b;
    EXPECT_THROW(a.Assign(&b), EConvertError);
}

namespace {
// A published property beside Name, and an Assign that a source of another class supports
// through its AssignTo.
class TNote : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    using TComponent::TComponent;
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v) { FCaption = v; }
    QString FCaption;
};

class TNoteSource : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
    QString text;

protected:
    // Assign on the destination ends up here, on the source: note.Assign(&source) calls
    // source.AssignTo(&note). The source thus decides which classes it can fill, and leaves others
    // to the base, which raises the convert error.
    void AssignTo(TPersistent* Dest) override
    {
        if (auto* note = dynamic_cast<TNote*>(Dest)) {
            note->SetCaption(text);
            return;
        }
        TComponent::AssignTo(Dest);
    }
};
}  // namespace

TEST(Component, PublishedPropertiesAreReachableByNameAndTheOwnerIsTheQtParent)
{
    TComponent owner;
    auto* note = new TNote(&owner);
    EXPECT_EQ(note->parent(), &owner);
    // setProperty returns true only for a declared property. TNote declares just Caption, so Name
    // has to be inherited from the base's declarations.
    EXPECT_TRUE(note->setProperty("Name", "lblTitle"));
    EXPECT_TRUE(note->setProperty("Caption", QString::fromUtf8("Titre \u00e9")));
    EXPECT_EQ(note->Name(), "lblTitle");
    EXPECT_EQ(note->property("caption").isValid(), false) << "property names keep their case";
    EXPECT_EQ(note->property("Caption").toString(), QString::fromUtf8("Titre \u00e9"));
    EXPECT_EQ(owner.FindComponent("LBLTITLE"), note);

    TComponent other;
    // Inserting into a second owner moves the component: Owner, the Qt parent and both counts have
    // to change together, otherwise two owners would try to free it.
    other.InsertComponent(note);
    EXPECT_EQ(note->Owner(), &other);
    EXPECT_EQ(note->parent(), &other);
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(other.ComponentCount(), 1);
}

TEST(Component, AssignAsksTheSourceAndNamesBothClassesWhenItCannot)
{
    TNote note;
    TNoteSource source;
    source.text = "copied";
    note.Assign(&source);
    EXPECT_EQ(note.Caption(), "copied");
    TComponent plain;
    try {
        plain.Assign(&source);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TNoteSource to a TComponent");
    }
}

TEST(Component, AWatcherThatDiesFirstIsNotNotifiedLater)
{
    auto* watcher = new TProbe;
    auto* watched = new TComponent;
    watcher->FreeNotification(watched);
    delete watcher;  // must leave the watched component without a pointer to it
    delete watched;  // a stale pointer would be called here (shown by the sanitizer build)
    auto* again = new TProbe;
    auto* other = new TComponent;
    again->FreeNotification(other);
    // This watcher outlives the component it watched, so only the cancelled request can keep
    // removed null.
    again->RemoveFreeNotification(other);
    delete other;
    EXPECT_EQ(again->removed, nullptr) << "RemoveFreeNotification cancels the request";
    delete again;
}

#include "ComponentTest.moc"
