#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include <gtest/gtest.h>
#include <QStringList>

namespace {
class TProbe : public TComponent {
public:
    using TComponent::TComponent;
    QStringList* log = nullptr;
    void Loaded() override
    {
        if (log)
            log->append(Name() + (ComponentState() & csLoading ? ":loading" : ":idle"));
        TComponent::Loaded();
    }
    TComponent* removed = nullptr;

protected:
    void Notification(TComponent* c, TOperation op) override
    {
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
